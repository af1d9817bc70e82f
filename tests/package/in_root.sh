# Run by package_test.sh inside the clean root, once the packages are installed.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "every program finds its libraries"
for program in velq velqserve velqsim velqtest velqtest-en; do
    missing=$(ldd "/usr/bin/$program" | grep 'not found' || true)
    [ -z "$missing" ] || fail "$program: $missing"
done

step "velq --version"
version=$(velq --version)
echo "$version"
[[ $version == "velq "[0-9]* ]] || fail "velq --version printed '$version'"

step "bash completion of velq"
words=$(bash -c '. /usr/share/bash-completion/bash_completion
    COMP_WORDS=(velq scan); COMP_CWORD=1; COMP_LINE="velq scan"; COMP_POINT=9
    _completion_loader velq; _velq; echo "${COMPREPLY[*]}"')
[ "$words" = "scanner scanner-power" ] || fail "velq scan<TAB> gave '$words'"

step "velqserve: user, state directory, conffile, unit"
getent passwd velqserve >/dev/null || fail "no user velqserve"
[ "$(stat -c %U /var/lib/velqserve)" = velqserve ] || fail "/var/lib/velqserve is not velqserve's"
dpkg-query -W -f='${Conffiles}\n' velqserve | grep -q '^ /etc/velqserve/velqserve.conf ' ||
    fail "/etc/velqserve/velqserve.conf is not a conffile"
[ "$(systemctl is-enabled velqserve.service)" = enabled ] || fail "velqserve.service is not enabled"
systemd-analyze verify /lib/systemd/system/velqserve.service

step "velqserve import and lookup of Polish names, as the service's user"
cat >/tmp/ceny.csv <<'CSV'
barcode,name,price,unit
5901234123457,Łosoś wędzony,12.99,szt
4006381333931,Chleb żytni,"4,50",szt
CSV
chmod 644 /tmp/ceny.csv
db=/var/lib/velqserve/velqserve.db
# The unit waits for a price list (the drop-in's condition), and starts once there is one.
if systemd-analyze condition --unit=velqserve.service >/dev/null 2>&1; then
    fail "velqserve.service would start without a price list"
fi
runuser -u velqserve -- velqserve import /tmp/ceny.csv --db "$db"
systemd-analyze condition --unit=velqserve.service || fail "velqserve.service would not start with $db"
[ "$(stat -c %U "$db")" = velqserve ] || fail "$db is not velqserve's"
lookup() { runuser -u velqserve -- velqserve lookup "$1" --db "$db" --json; }
python3 - "$(lookup 5901234123457)" "$(lookup 4006381333931)" <<'PY'
import json, sys
cases = [(sys.argv[1], "Łosoś wędzony", "12,99 zł/szt"), (sys.argv[2], "Chleb żytni", "4,50 zł/szt")]
for text, name, price in cases:
    answer = json.loads(text)
    assert answer["outcome"] == "found", answer
    assert answer["line1"] == name, answer
    assert answer["line2"].strip() == price, answer
PY
set +e
lookup 5900000000008 >/dev/null
status=$?
set -e
[ $status -eq 3 ] || fail "lookup of an unlisted code: exit $status, not 3"

step "python3 -c 'import velquard'"
python3 -c 'import velquard'
path=$(python3 -c 'import velquard; print(velquard.library_path())')
[ -e "$path" ] || fail "the Python package loaded '$path'"
python3 -c 'import velquard; print(velquard.version())'

step "pkg-config and the examples (barcodes.c, epoll_host.c) against the dev package"
libs=$(echo $(pkg-config --libs velquard))
echo "pkg-config --libs velquard: $libs"
[ "$libs" = "-lvelquard" ] || fail "pkg-config --libs velquard gave '$libs'"
for name in barcodes epoll_host; do
    example=/usr/share/doc/libvelquard-dev/examples/$name.c
    [ -f "$example" ] || fail "$example is missing"
    gcc -Wall -Wextra -Werror $(pkg-config --cflags velquard) "$example" -o /tmp/$name $(pkg-config --libs velquard)
    ldd /tmp/$name | grep -q '/libvelquard.so.2 ' || fail "examples/$name.c does not link libvelquard.so.2"
done

step "tshark -G protocols lists the dissector"
# Name, short name, filter name.
tshark -G protocols 2>/dev/null | awk -F '\t' '$3 == "velquard" { print; found = 1 } END { exit !found }' ||
    fail "tshark does not list the dissector"

echo "all checks passed"
