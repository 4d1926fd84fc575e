#!/bin/sh
# Runs one Wine case under a Wine that fails as it was seen to under load:
# the first start-up of each case's vantrel.exe ends with status 1, no
# output, the executable never opened. The case must pass, and the runner
# must say that it started that run again.
set -u
real=$(command -v wine) || { echo "wine is not on PATH"; exit 1; }
here=$(mktemp -d)
cat >"$here/wine" <<SCRIPT
#!/bin/sh
if [ ! -e "\$1.start-up-failed" ]; then
    : >"\$1.start-up-failed"
    exit 1
fi
exec "$real" "\$@"
SCRIPT
chmod +x "$here/wine"
PATH="$here:$PATH" "$1" --gtest_filter=E2E/Cases.Run/write_then_read_back >"$here/log" 2>&1
status=$?
cat "$here/log"
if [ "$status" -ne 0 ]; then
    echo "the case failed under a Wine whose first start-up fails"
elif ! grep -q "before the tool ran.*started again" "$here/log"; then
    echo "the failed start-up was not reported"
    status=1
fi
rm -rf "$here"
exit "$status"
