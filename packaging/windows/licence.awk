# The Debian copyright file as plain text for the setup program's licence page: its Copyright and
# License fields and texts, each paragraph on one line (the page wraps them), holders one a line.
function flush() { if (para != "") print para; para = "" }
/^(Format|Upstream-Name|Upstream-Contact|Source|Files):/ { flush(); next }
/^$/ { flush(); if (printed) print ""; printed = 0; next }
/^ \.$/ { flush(); print ""; next }
/^ / {
    line = substr($0, 2)
    if (field == "Copyright") { flush(); print line }
    else para = para == "" ? line : para " " line
    next
}
{ flush(); field = $0; sub(/:.*/, "", field); print; printed = 1 }
END { flush() }
