# Unity builds with relative includes.
#
# CMake's own unity files include each source by its absolute path, so a compiler cache shared
# by several checkouts of the project (ccache with CCACHE_BASEDIR) misses on every unity file of
# a checkout at a new path. These unity files include the sources relative to themselves; the
# build folder sits at the same place in every checkout, so their text, and what the
# preprocessor makes of it, is the same in all of them.
#
# qm_unity_build_all() runs once, after every target exists. It honours the sources'
# SKIP_UNITY_BUILD_INCLUSION and leaves alone any source with compile settings of its own,
# generated sources, and sources that need moc.

set(QM_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity file")

function(qm_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qm_collect_targets("${sub}" sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether one source of a target may go into a unity file.
function(qm_unity_eligible target src full out)
  set(${out} FALSE PARENT_SCOPE)
  if(src MATCHES "\\$<" OR NOT full MATCHES "\\.(cpp|cc|cxx)$")
    return()
  endif()
  foreach(prop SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED COMPILE_OPTIONS
               COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
    get_source_file_property(value "${full}" TARGET_DIRECTORY ${target} ${prop})
    if(value)
      return()
    endif()
  endforeach()
  if(NOT EXISTS "${full}")
    return()
  endif()
  file(STRINGS "${full}" moc_lines REGEX "Q_OBJECT|Q_GADGET|\\.moc\"")
  if(moc_lines)
    return()
  endif()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# The sources of a target that may go into its unity files, as absolute paths.
function(qm_unity_sources target out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(chosen)
  foreach(src IN LISTS sources)
    get_filename_component(full "${src}" ABSOLUTE BASE_DIR "${source_dir}")
    qm_unity_eligible(${target} "${src}" "${full}" ok)
    if(ok)
      list(APPEND chosen "${full}")
    endif()
  endforeach()
  set(${out} ${chosen} PARENT_SCOPE)
endfunction()

# Writes a target's unity files for the chosen sources and compiles those instead of them. A
# unity file is made even for one source: the sources' properties belong to their folder, so a
# source chosen for one target there is taken out of every target of that folder.
function(qm_unity_build_target target chosen)
  if(NOT chosen)
    return()
  endif()
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(unity_dir "${binary_dir}/qm-unity/${target}")
  set(unity_files)
  set(text "")
  set(in_batch 0)
  set(index 0)
  foreach(full IN LISTS chosen)
    file(RELATIVE_PATH rel "${unity_dir}" "${full}")
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL QM_UNITY_BATCH_SIZE)
      file(CONFIGURE OUTPUT "${unity_dir}/unity_${index}.cpp" CONTENT "${text}" @ONLY)
      list(APPEND unity_files "${unity_dir}/unity_${index}.cpp")
      math(EXPR index "${index} + 1")
      set(text "")
      set(in_batch 0)
    endif()
  endforeach()
  if(in_batch GREATER 0)
    file(CONFIGURE OUTPUT "${unity_dir}/unity_${index}.cpp" CONTENT "${text}" @ONLY)
    list(APPEND unity_files "${unity_dir}/unity_${index}.cpp")
  endif()
  set_source_files_properties(${chosen} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${unity_files})
endfunction()

function(qm_unity_build_all)
  qm_collect_targets("${CMAKE_SOURCE_DIR}" targets)
  # Every target's choice first, before any source is marked as compiled elsewhere.
  foreach(target IN LISTS targets)
    qm_unity_sources(${target} chosen_${target})
  endforeach()
  foreach(target IN LISTS targets)
    qm_unity_build_target(${target} "${chosen_${target}}")
  endforeach()
endfunction()
