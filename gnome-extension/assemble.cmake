# Makes one form of the extension in OUTPUT: ENTRY (the form's imports and
# entry point) wrapped around SERVICE (the logic both forms share), and its
# metadata.json from METADATA with SHELL_VERSIONS.
#   cmake -DENTRY=... -DSERVICE=... -DMETADATA=... -DSHELL_VERSIONS="43;44"
#         -DGNOME_EXTENSION_UUID=... -DOUTPUT=... -P assemble.cmake
file(READ "${ENTRY}" entry)
file(READ "${SERVICE}" service)
string(FIND "${entry}" "//@CLIPBOARD_SERVICE@\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${ENTRY} has no //@CLIPBOARD_SERVICE@ line")
endif()
string(REPLACE "//@CLIPBOARD_SERVICE@\n" "${service}" extension "${entry}")
file(WRITE "${OUTPUT}/extension.js" "${extension}")

list(JOIN SHELL_VERSIONS "\", \"" SHELL_VERSIONS)
set(SHELL_VERSIONS "\"${SHELL_VERSIONS}\"")
configure_file("${METADATA}" "${OUTPUT}/metadata.json" @ONLY)
