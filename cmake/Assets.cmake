# The resource catalogue's build steps: members generated from the bundle's data, and the bundle
# assembled in the build folder and linked beside the programs that use it.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VX_CATALOGUE_GENERATOR ${CMAKE_SOURCE_DIR}/src/Assets/generate_catalogue.py)

# vx_generate_colors(<sources-var> INPUT <Colors.json> OUTPUT <folder> [NAMESPACE <ns>])
# Writes Assets/Colors.hpp, Assets/Colors.cpp and Assets/ColorProperties.inc under OUTPUT and
# appends the generated source to <sources-var>.
function(vx_generate_colors var)
  cmake_parse_arguments(A "" "INPUT;OUTPUT;NAMESPACE" "" ${ARGN})
  if(NOT A_NAMESPACE)
    set(A_NAMESPACE vx)
  endif()
  set(outputs ${A_OUTPUT}/Assets/Colors.hpp ${A_OUTPUT}/Assets/Colors.cpp ${A_OUTPUT}/Assets/ColorProperties.inc)
  add_custom_command(OUTPUT ${outputs}
    COMMAND Python3::Interpreter ${VX_CATALOGUE_GENERATOR} colors --input ${A_INPUT} --output ${A_OUTPUT}
            --namespace ${A_NAMESPACE}
    DEPENDS ${VX_CATALOGUE_GENERATOR} ${A_INPUT}
    COMMENT "Generating the colour catalogue from ${A_INPUT}"
    VERBATIM)
  set(${var} ${${var}} ${A_OUTPUT}/Assets/Colors.cpp PARENT_SCOPE)
endfunction()

# vx_generate_images(<sources-var> INPUT <Images folder> OUTPUT <folder> [NAMESPACE <ns>])
# Writes Assets/Images.hpp under OUTPUT, one constant per <Name>.svg in INPUT, after checking each drawing.
function(vx_generate_images var)
  cmake_parse_arguments(A "" "INPUT;OUTPUT;NAMESPACE" "" ${ARGN})
  if(NOT A_NAMESPACE)
    set(A_NAMESPACE vx)
  endif()
  file(GLOB images CONFIGURE_DEPENDS ${A_INPUT}/*)
  add_custom_command(OUTPUT ${A_OUTPUT}/Assets/Images.hpp
    COMMAND Python3::Interpreter ${VX_CATALOGUE_GENERATOR} images --input ${A_INPUT} --output ${A_OUTPUT}
            --namespace ${A_NAMESPACE}
    DEPENDS ${VX_CATALOGUE_GENERATOR} ${images}
    COMMENT "Generating the image catalogue from ${A_INPUT}"
    VERBATIM)
  set(${var} ${${var}} ${A_OUTPUT}/Assets/Images.hpp PARENT_SCOPE)
endfunction()

# vx_generate_strings(<sources-var> INPUT <data folder> OUTPUT <folder> HEADER <path without .hpp>
#                     [NAMESPACE <ns>] [SHARED_NAMESPACE <ns>] [TABLE <Localizable.json>])
# Writes the text catalogue's namespaces (HEADER.hpp and HEADER.cpp under OUTPUT) from the data files
# (*.json) in INPUT, and with TABLE the English table; appends the generated source to <sources-var>.
# NAMESPACE holds the catalogue's Strings (vx); SHARED_NAMESPACE, when it differs, holds the lookup.
function(vx_generate_strings var)
  cmake_parse_arguments(A "" "INPUT;OUTPUT;HEADER;NAMESPACE;SHARED_NAMESPACE;TABLE" "" ${ARGN})
  if(NOT A_NAMESPACE)
    set(A_NAMESPACE vx)
  endif()
  if(NOT A_SHARED_NAMESPACE)
    set(A_SHARED_NAMESPACE ${A_NAMESPACE})
  endif()
  file(GLOB data CONFIGURE_DEPENDS ${A_INPUT}/*.json)
  set(outputs ${A_OUTPUT}/${A_HEADER}.hpp ${A_OUTPUT}/${A_HEADER}.cpp)
  set(table_arguments)
  if(A_TABLE)
    list(APPEND outputs ${A_TABLE})
    set(table_arguments --table ${A_TABLE})
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND Python3::Interpreter ${VX_CATALOGUE_GENERATOR} strings --input ${A_INPUT} --output ${A_OUTPUT}
            --header ${A_HEADER} --namespace ${A_NAMESPACE} --shared-namespace ${A_SHARED_NAMESPACE}
            ${table_arguments}
    DEPENDS ${VX_CATALOGUE_GENERATOR} ${data}
    COMMENT "Generating the text catalogue from ${A_INPUT}"
    VERBATIM)
  set(${var} ${${var}} ${A_OUTPUT}/${A_HEADER}.cpp PARENT_SCOPE)
endfunction()

# vx_assets_bundle(<target> DIRECTORY <bundle folder> [BASE <bundle target>] FOLDERS <folders...>
#                  [DEPENDS <files or targets...>])
# Assembles a bundle: the BASE bundle's content, then each of FOLDERS copied into DIRECTORY in turn,
# later ones over earlier ones. Rebuilt whenever a file in FOLDERS, the base or one of DEPENDS changes.
function(vx_assets_bundle target)
  cmake_parse_arguments(A "" "DIRECTORY;BASE" "FOLDERS;DEPENDS" ${ARGN})
  set(copies)
  set(inputs)
  if(A_BASE)
    get_target_property(base_directory ${A_BASE} VX_BUNDLE_DIRECTORY)
    get_target_property(base_stamp ${A_BASE} VX_BUNDLE_STAMP)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_directory ${base_directory} ${A_DIRECTORY})
    list(APPEND inputs ${base_stamp} ${A_BASE})
  endif()
  foreach(folder IN LISTS A_FOLDERS)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_directory ${folder} ${A_DIRECTORY})
    # A folder the build writes is followed through DEPENDS; globbing it would reconfigure once it exists.
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${folder} NORMALIZE generated)
    if(NOT generated)
      file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
      list(APPEND inputs ${files})
    endif()
  endforeach()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${A_DIRECTORY}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${A_DIRECTORY}
    ${copies}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${inputs} ${A_DEPENDS}
    COMMENT "Assembling ${A_DIRECTORY}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${stamp})
  set_target_properties(${target} PROPERTIES VX_BUNDLE_DIRECTORY ${A_DIRECTORY} VX_BUNDLE_STAMP ${stamp})
endfunction()

# vx_link_assets_bundle(<program> [BUNDLE <bundle target>])
# Links the bundle (by default the catalogue's own) as App_Assets.bundle beside the program, where the
# resource-bundle search looks last, so programs in the build tree run without installing.
function(vx_link_assets_bundle program)
  cmake_parse_arguments(A "" "BUNDLE" "" ${ARGN})
  if(NOT A_BUNDLE)
    set(A_BUNDLE vx_assets_bundle)
  endif()
  get_target_property(directory ${A_BUNDLE} VX_BUNDLE_DIRECTORY)
  add_dependencies(${program} ${A_BUNDLE})
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rm -f $<TARGET_FILE_DIR:${program}>/App_Assets.bundle
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${directory} $<TARGET_FILE_DIR:${program}>/App_Assets.bundle
    VERBATIM)
endfunction()
