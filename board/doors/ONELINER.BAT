#!/bin/sh
# ONELINER.BAT: the one-liner wall. The last ten lines of ONELINER.TXT are
# shown; the caller may add one, signed with the first name that
# DORINFO1.DEF gives (line 7). A door of the demo board.
wall=ONELINER.TXT
first=$(sed -n 7p DORINFO1.DEF 2>/dev/null | tr -d '\r')

printf '\033[2J\033[1;1H\033[1;36m  The one-liner wall\033[0m\r\n\r\n'
if [ -s "$wall" ]; then
  tail -n 10 "$wall" | while IFS= read -r line; do printf '  %s\r\n' "$line"; done
else
  printf '  The wall is empty. Be the first!\r\n'
fi
printf '\r\n\033[1;37m  Your line (Enter alone leaves it as it is):\033[0m\r\n  '
IFS= read -r line
# What a terminal may send besides the text: CRs and escape sequences.
line=$(printf '%s' "$line" | tr -d '\r\033' | cut -c1-60)
if [ -n "$line" ]; then
  # One append of one short line: several nodes may write at once.
  printf '%s: %s\n' "${first:-Someone}" "$line" >>"$wall"
  printf '\r\n  Thank you, %s.\r\n' "${first:-caller}"
fi
exit 0
