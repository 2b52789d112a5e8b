# The version header (qm/version.h) made from project(VERSION). Link qm_version to use it.
# Windows wants four numbers: parts the project leaves out count as 0.
foreach(part MAJOR MINOR PATCH TWEAK)
  set(QM_VERSION_${part} ${PROJECT_VERSION_${part}})
  if(QM_VERSION_${part} STREQUAL "")
    set(QM_VERSION_${part} 0)
  endif()
endforeach()
set(QM_VERSION ${PROJECT_VERSION})
set(QM_VERSION_SHORT ${QM_VERSION_MAJOR}.${QM_VERSION_MINOR})
set(QM_VERSION_WINDOWS ${QM_VERSION_MAJOR}.${QM_VERSION_MINOR}.${QM_VERSION_PATCH}.${QM_VERSION_TWEAK})
set(QM_VERSION_WINDOWS_COMMAS ${QM_VERSION_MAJOR},${QM_VERSION_MINOR},${QM_VERSION_PATCH},${QM_VERSION_TWEAK})

configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/qm/version.h
               @ONLY)
add_library(qm_version INTERFACE)
target_include_directories(qm_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
