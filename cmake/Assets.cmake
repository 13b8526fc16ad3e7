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

# vx_assets_bundle(<target> DIRECTORY <bundle folder> FOLDERS <folders...> [DEPENDS <files or targets...>])
# Assembles a bundle: each of FOLDERS copied into DIRECTORY in turn, later ones over earlier ones.
# Rebuilt whenever a file in FOLDERS or one of DEPENDS changes.
function(vx_assets_bundle target)
  cmake_parse_arguments(A "" "DIRECTORY" "FOLDERS;DEPENDS" ${ARGN})
  set(copies)
  set(inputs)
  foreach(folder IN LISTS A_FOLDERS)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_directory ${folder} ${A_DIRECTORY})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
    list(APPEND inputs ${files})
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
  set_target_properties(${target} PROPERTIES VX_BUNDLE_DIRECTORY ${A_DIRECTORY})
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
