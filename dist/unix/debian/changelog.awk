# Turns CHANGELOG.md into a Debian changelog: one entry per "## VERSION
# (YYYY-MM-DD)" heading, its "- " points as "  * " items (their two-space
# continuation lines indented to match), signed by the maintainer on that day.
#   awk -v package=NAME -v maintainer='NAME <ADDRESS>' -f changelog.awk CHANGELOG.md

# The day in the e-mail form the Debian changelog wants, weekday included
# (Sakamoto's method: 0 is a Sunday).
function rfc2822(iso,    part, y, m, d, weekday) {
    split(iso, part, "-")
    y = part[1] + 0; m = part[2] + 0; d = part[3] + 0
    weekday = (m < 3 ? y - 1 : y)
    weekday = (weekday + int(weekday / 4) - int(weekday / 100) + int(weekday / 400) \
        + substr("032503514624", m, 1) + d) % 7
    return sprintf("%s, %02d %s %d 00:00:00 +0000", substr("SunMonTueWedThuFriSat", weekday * 3 + 1, 3),
        d, substr("JanFebMarAprMayJunJulAugSepOctNovDec", m * 3 - 2, 3), y)
}

function close_entry() {
    if (date != "")
        printf "\n -- %s  %s\n", maintainer, rfc2822(date)
    date = ""
}

/^## / {
    close_entry()
    if (!match($0, /^## [^ ]+ \([0-9]+-[0-9]+-[0-9]+\)$/)) {
        print "changelog.awk: a heading is not \"## VERSION (YYYY-MM-DD)\": " $0 > "/dev/stderr"
        exit 1
    }
    version = $2
    date = substr($3, 2, length($3) - 2)
    printf "%s%s (%s) unstable; urgency=medium\n\n", (entries++ ? "\n" : ""), package, version
    next
}
date != "" && /^- / { print "  * " substr($0, 3); next }
date != "" && /^  [^ ]/ { print "  " $0; next }
END { close_entry() }
