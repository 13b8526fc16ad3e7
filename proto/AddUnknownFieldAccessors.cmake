# cmake -DHEADER=<generated .pb.h> -P AddUnknownFieldAccessors.cmake
# Adds to every message class, at the compiler's class-scope insertion point:
#   const std::string& unknown_fields() const;  the wire bytes of the fields read but not known
#   std::string* mutable_unknown_fields();      the same, to change; written after the known fields
file(READ "${HEADER}" text)
set(accessors [=[
 public:
  const std::string& unknown_fields() const {
    return _internal_metadata_.unknown_fields<std::string>(::PROTOBUF_NAMESPACE_ID::internal::GetEmptyString);
  }
  std::string* mutable_unknown_fields() { return _internal_metadata_.mutable_unknown_fields<std::string>(); }
]=])
string(REGEX REPLACE "(\n  // @@protoc_insertion_point\\(class_scope:[A-Za-z0-9_.]+\\))" "\n${accessors}\\1" patched "${text}")
string(REGEX MATCHALL "protoc_insertion_point\\(class_scope:" points "${text}")
string(REGEX MATCHALL "mutable_unknown_fields\\(\\) {" added "${patched}")
list(LENGTH points expected)
list(LENGTH added count)
if(expected EQUAL 0 OR NOT count EQUAL expected)
  message(FATAL_ERROR "${HEADER}: ${count} of ${expected} message classes got unknown-field accessors")
endif()
file(WRITE "${HEADER}" "${patched}")
