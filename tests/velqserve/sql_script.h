// The central schema files as a chain runs them with psql: one text, with the files that
// their \ir lines name (beside them) read in, so a test sends exactly the documented SQL.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace velqserve::test {

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string ScriptSql(const std::string &path)
{
    std::istringstream lines(ReadFile(path));
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    std::string out;
    for (std::string line; std::getline(lines, line);)
        out += line.starts_with("\\ir ") ? ScriptSql(folder + line.substr(4)) : line + "\n";
    return out;
}

} // namespace velqserve::test
