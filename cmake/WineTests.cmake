# Under wine (the win32 preset) every test program starts through wine-run.sh
# in the build tree: one wine prefix inside the build tree, made once (under a
# lock, so tests started in parallel, and the test command's early start, wait for it), and wine's own chatter off.
function(zelto_wine_runner)
  if(NOT ZELTO_WINE)
    return()
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/wine-run.sh @ONLY CONTENT [=[
#!/bin/sh
export WINEPREFIX="@PROJECT_BINARY_DIR@/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# Always through the lock: the test command may be making the prefix already.
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
) 9>"@PROJECT_BINARY_DIR@/wine.lock"
exec "@ZELTO_WINE@" "$@"
]=])
  file(CHMOD ${PROJECT_BINARY_DIR}/wine-run.sh PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
