// Small helpers shared by the simulator's tests.
#pragma once

#include "output.h"
#include "protocol.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace velqsim::test {

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// 02 seq command payload 03
inline std::string Frame(int seq, int command, std::string_view payload = {})
{
    return BuildFrame(static_cast<std::uint8_t>(seq), static_cast<std::uint8_t>(command), payload);
}

inline constexpr Ipv4 kTerminal = 0xC612000A; // 198.18.0.10
inline constexpr Ipv4 kPc = 0xC0000201;       // 192.0.2.1
inline constexpr Ipv4 kOtherPc = 0xC0000209;  // 192.0.2.9

// The lines of the notes, for matching.
inline std::vector<std::string> Lines(const std::vector<Note> &notes)
{
    std::vector<std::string> out;
    for (const auto &n : notes)
        out.push_back(n.line);
    return out;
}

} // namespace velqsim::test
