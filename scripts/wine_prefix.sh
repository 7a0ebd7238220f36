#!/bin/sh
# Makes the wine prefix that WINEPREFIX names ready for the Windows tests: made once, with wine's
# null display driver, on which the program can make its hidden window without a display.
set -e
wineboot -i >/dev/null 2>&1
key='HKCU\Software\Wine\Drivers'
if ! wine reg query "$key" /v Graphics 2>/dev/null | grep -q 'REG_SZ *null'; then
  wine reg add "$key" /v Graphics /d null /f >/dev/null 2>&1
  # The prefix's desktop takes the driver when it starts again, once its server has ended.
  wineserver -w
fi
