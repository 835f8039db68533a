# Packs front-end folders into the program: frontend/tools/embed-assets.mjs brotli-compresses every file into a blob
# and writes a C++ source with the table and the script hashes, which links the blob in with .incbin.
find_program(NODE_EXECUTABLE node REQUIRED)
find_program(NPM_EXECUTABLE npm REQUIRED)
set(LK_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(LK_EMBED_ASSETS_SCRIPT ${LK_FRONTEND_DIR}/tools/embed-assets.mjs)
# Each build tree builds the pages into its own folder, so two trees never race on frontend/dist.
set(LK_FRONTEND_DIST ${CMAKE_BINARY_DIR}/frontend-dist)

# Every file and folder below each directory (folders too, so adding or removing a file re-runs the step).
function(lk_tree_inputs var)
  set(inputs)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
    if(EXISTS ${dir})
      list(APPEND inputs ${dir})
    endif()
    list(APPEND inputs ${found})
  endforeach()
  set(${var} ${inputs} PARENT_SCOPE)
endfunction()

# lk_embed_assets(<target> FUNCTION <namespace::name> INPUT_DIR <dir> DEPENDS <inputs...>)
# Adds to <target> a source defining `const EmbeddedAssetTable& name()` over the files of <dir>.
function(lk_embed_assets target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "FUNCTION;INPUT_DIR" "DEPENDS")
  string(MAKE_C_IDENTIFIER ${ARG_FUNCTION} stem)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem})
  add_custom_command(OUTPUT ${out}.cpp ${out}.bin
    COMMAND ${NODE_EXECUTABLE} ${LK_EMBED_ASSETS_SCRIPT} --input ${ARG_INPUT_DIR} --cpp ${out}.cpp --blob ${out}.bin
            --function ${ARG_FUNCTION}
    DEPENDS ${LK_EMBED_ASSETS_SCRIPT} ${ARG_DEPENDS}
    COMMENT "Embedding ${ARG_INPUT_DIR}" VERBATIM)
  target_sources(${target} PRIVATE ${out}.cpp)
endfunction()
