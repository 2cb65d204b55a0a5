# The built-in root certificates of wss:// connections: the public web roots
# of Debian's ca-certificates bundle, embedded into vel_client at build time
# so that the operating system's store is never read at run time.
#
# Included by CMakeLists.txt, this file adds the generating step; run with
# `cmake -DBUNDLE=... -DOUTPUT=... -P extra.cmake`, it writes the source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${BUNDLE}" _pem)
  string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" _certs "${_pem}")
  list(LENGTH _certs _count)
  if(_count EQUAL 0)
    message(FATAL_ERROR "no certificates found in ${BUNDLE}")
  endif()
  set(_out "// Generated from ${BUNDLE} (${_count} certificates) at build time; do not edit.\n")
  string(APPEND _out "#include <span>\n\nnamespace vel::client::detail {\n\nnamespace {\n")
  string(APPEND _out "const char* const kRootCertificates[] = {\n")
  foreach(_cert IN LISTS _certs)
    string(APPEND _out "R\"pem(${_cert}\n)pem\",\n")
  endforeach()
  string(APPEND _out "};\n}  // namespace\n\n")
  string(APPEND _out "std::span<const char* const> root_certificates() { return kRootCertificates; }\n\n")
  string(APPEND _out "}  // namespace vel::client::detail\n")
  file(WRITE "${OUTPUT}.tmp" "${_out}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(VEL_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt"
    CACHE FILEPATH "PEM bundle of the public web root certificates built into the client")
if(NOT EXISTS "${VEL_CA_BUNDLE}")
  message(FATAL_ERROR "${VEL_CA_BUNDLE} not found: install ca-certificates (tools/install-deps.sh)")
endif()

set(_vel_roots_cpp "${CMAKE_CURRENT_BINARY_DIR}/root_certificates.cpp")
add_custom_command(
  OUTPUT "${_vel_roots_cpp}"
  COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=${VEL_CA_BUNDLE}" "-DOUTPUT=${_vel_roots_cpp}"
          -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS "${VEL_CA_BUNDLE}" "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Embedding the root certificates of ${VEL_CA_BUNDLE}"
  VERBATIM)
target_sources(vel_client PRIVATE "${_vel_roots_cpp}")
