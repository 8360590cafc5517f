# Debian's libsuitesparse-dev ships headers under /usr/include/suitesparse and
# plain libraries; wrap them in imported targets.
find_path(SUITESPARSE_INCLUDE_DIR klu.h PATH_SUFFIXES suitesparse REQUIRED)
find_library(KLU_LIBRARY klu REQUIRED)
find_library(AMD_LIBRARY amd REQUIRED)
find_library(COLAMD_LIBRARY colamd REQUIRED)
find_library(BTF_LIBRARY btf REQUIRED)
find_library(SUITESPARSECONFIG_LIBRARY suitesparseconfig REQUIRED)
find_library(CXSPARSE_LIBRARY cxsparse REQUIRED)

add_library(SuiteSparse::klu INTERFACE IMPORTED)
set_target_properties(SuiteSparse::klu PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${SUITESPARSE_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES
  "${KLU_LIBRARY};${AMD_LIBRARY};${COLAMD_LIBRARY};${BTF_LIBRARY};${SUITESPARSECONFIG_LIBRARY}")
add_library(SuiteSparse::cxsparse INTERFACE IMPORTED)
set_target_properties(SuiteSparse::cxsparse PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${SUITESPARSE_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${CXSPARSE_LIBRARY};${SUITESPARSECONFIG_LIBRARY}")
