# Included by `cmake --install`: writes the desktop entries with the full
# path of the installed command, so that the desktop's menu and file manager
# start the program whether or not the prefix's bin/ is on the session's PATH.
# Given: QR_DESKTOP_SOURCE (the folder of the *.desktop.in), QR_DESKTOP_PROGRAMS,
# QR_DESKTOP_BINDIR and QR_DESKTOP_DATADIR (as GNUInstallDirs names them).

foreach(_dir QR_DESKTOP_BINDIR QR_DESKTOP_DATADIR)
  if(IS_ABSOLUTE "${${_dir}}")
    set(_${_dir} "${${_dir}}")
  else()
    set(_${_dir} "${CMAKE_INSTALL_PREFIX}/${${_dir}}")
  endif()
endforeach()
set(_applications "$ENV{DESTDIR}${_QR_DESKTOP_DATADIR}/applications")
file(MAKE_DIRECTORY "${_applications}")

foreach(_program ${QR_DESKTOP_PROGRAMS})
  # The Exec key's own rules: "%" doubled; a path with a reserved character
  # quoted, with " ` $ \ escaped inside the quotes; then every backslash
  # doubled once more, as in any string value of the file.
  set(QR_EXEC "${_QR_DESKTOP_BINDIR}/${_program}")
  string(REPLACE "%" "%%" QR_EXEC "${QR_EXEC}")
  if(QR_EXEC MATCHES "[] \t\n\"'\\\\<>~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" QR_EXEC "${QR_EXEC}")
    string(REPLACE "\\" "\\\\" QR_EXEC "${QR_EXEC}")
    set(QR_EXEC "\"${QR_EXEC}\"")
  endif()
  set(_entry "${_applications}/${_program}.desktop")
  message(STATUS "Installing: ${_entry}")
  configure_file("${QR_DESKTOP_SOURCE}/${_program}.desktop.in" "${_entry}" @ONLY)
endforeach()
