#pragma once

#include <string>
#include <vector>

namespace vx {

// One field of a message's name table.
struct ProtoFieldName {
    enum class JSONForm {
        standard,         // the lower-camel-case form of the proto name
        sameAsProtoName,  // the JSON name is the proto name
    };

    int number = 0;
    std::string protoName;
    std::string jsonName;
    JSONForm jsonForm = JSONForm::standard;

    friend bool operator==(const ProtoFieldName&, const ProtoFieldName&) = default;
};

// Field number to names, in field-number order; built once per message type on first use.
using ProtoNameMap = std::vector<ProtoFieldName>;

} // namespace vx
