# The five formats of "kelvast d F5 S3 u f2+s3+" as regular expressions:
# passes every line through, or names the first bad line and fails.
NF == 0 { print; next }
NF != 5 || $1 !~ /^[-+]?[0-9]+$/ || $2 !~ /^[-+]?[0-9]*\.[0-9][0-9][0-9][0-9][0-9]$/ ||
$3 !~ /^[-+]?0*[1-9][0-9][0-9][eE][-+]?[0-9]+$/ || $4 !~ /^(\+?[0-9]+|-0+)$/ ||
$5 !~ /^[-+]?([1-9][0-9]*\.[0-9][0-9]+|0*\.0*[1-9][0-9][0-9]+)$/ { print "bad line " NR > "/dev/stderr"; exit 1 }
{ print }
