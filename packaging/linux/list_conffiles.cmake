# Run by CPack after it installed the project into its staging folder: every file the service's
# package installs under /etc is a configuration file that dpkg keeps when the package is
# removed and on upgrades. With none, the package carries no conffiles list at all (an empty
# one is a packaging fault). The window's package installs nothing under /etc.
set(qm_staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
if(IS_DIRECTORY ${qm_staged}/service)
  set(qm_staged ${qm_staged}/service)  # one staging folder per component
endif()
file(GLOB_RECURSE qm_etc_files LIST_DIRECTORIES false RELATIVE ${qm_staged} ${qm_staged}/etc/*)
list(SORT qm_etc_files)
set(qm_text "")
foreach(file ${qm_etc_files})
  string(APPEND qm_text "/${file}\n")
endforeach()
file(WRITE ${CPACK_QM_CONFFILES} "${qm_text}")
if(qm_text STREQUAL "")
  list(REMOVE_ITEM CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA ${CPACK_QM_CONFFILES})
endif()
