#pragma once

#include "PasteboardInteraction/PasteboardToAppTextItem.hpp"
#include "PasteboardInteraction/ProtoNameMap.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class Request;
class Request_Empty;
class Request_PasteboardItemRecognized;

namespace vx {

// "Request": what the helper sends to the desktop application.
class PasteboardToAppRequest {
public:
    // "Request.Empty": no fields.
    class Empty {
    public:
        static constexpr std::string_view protoMessageName = "Request.Empty";

        std::string unknownFields;

        static const ProtoNameMap& nameMap();
        bool isInitialized() const noexcept { return true; }
        std::vector<std::uint8_t> serializedData() const;
        static Empty parsedFrom(std::span<const std::uint8_t> bytes);
        void mergeFrom(std::span<const std::uint8_t> bytes);
        void toGenerated(::Request_Empty& message) const;
        static Empty fromGenerated(const ::Request_Empty& message);

        friend bool operator==(const Empty&, const Empty&) = default;
        std::size_t hashValue() const;
    };

    // "Request.PasteboardItemRecognized": a copied item was recognised.
    class PasteboardItemRecognized {
    public:
        static constexpr std::string_view protoMessageName = "Request.PasteboardItemRecognized";

        // The oneof group `pasteboardItem`; its one case is `textItem`.
        class OneOf_PasteboardItem {
        public:
            static OneOf_PasteboardItem textItem(PasteboardToAppTextItem item);

            const PasteboardToAppTextItem* asTextItem() const noexcept;
            PasteboardToAppTextItem* asTextItem() noexcept;

            friend bool operator==(const OneOf_PasteboardItem&, const OneOf_PasteboardItem&) = default;
            std::size_t hashValue() const;

        private:
            explicit OneOf_PasteboardItem(std::variant<PasteboardToAppTextItem> value) : value_(std::move(value)) {}
            std::variant<PasteboardToAppTextItem> value_;
        };

        std::optional<OneOf_PasteboardItem> pasteboardItem;
        std::string unknownFields;

        // The carried text item, or a default one when the group holds another case or none.
        PasteboardToAppTextItem textItem() const;
        // Sets the group to `textItem`.
        void setTextItem(PasteboardToAppTextItem item);

        static const ProtoNameMap& nameMap();
        bool isInitialized() const noexcept { return true; }
        std::vector<std::uint8_t> serializedData() const;
        static PasteboardItemRecognized parsedFrom(std::span<const std::uint8_t> bytes);
        void mergeFrom(std::span<const std::uint8_t> bytes);
        void toGenerated(::Request_PasteboardItemRecognized& message) const;
        static PasteboardItemRecognized fromGenerated(const ::Request_PasteboardItemRecognized& message);

        friend bool operator==(const PasteboardItemRecognized&, const PasteboardItemRecognized&) = default;
        std::size_t hashValue() const;
    };

    // The oneof group `request`; its one case is `pasteboardItemRecognized`.
    class OneOf_Request {
    public:
        static OneOf_Request pasteboardItemRecognized(PasteboardItemRecognized value);

        const PasteboardItemRecognized* asPasteboardItemRecognized() const noexcept;
        PasteboardItemRecognized* asPasteboardItemRecognized() noexcept;

        friend bool operator==(const OneOf_Request&, const OneOf_Request&) = default;
        std::size_t hashValue() const;

    private:
        explicit OneOf_Request(std::variant<PasteboardItemRecognized> value) : value_(std::move(value)) {}
        std::variant<PasteboardItemRecognized> value_;
    };

    static constexpr std::string_view protoMessageName = "Request";

    std::optional<OneOf_Request> request;
    std::string unknownFields;

    // The carried message, or a default one when the group holds another case or none.
    PasteboardItemRecognized pasteboardItemRecognized() const;
    // Sets the group to `pasteboardItemRecognized`.
    void setPasteboardItemRecognized(PasteboardItemRecognized value);

    static const ProtoNameMap& nameMap();
    bool isInitialized() const noexcept { return true; }
    // Throws ProtoSerializationError.
    std::vector<std::uint8_t> serializedData() const&;
    // The same wire form; the carried text moves into it instead of being copied, so a large copy is
    // held twice at most while it is serialised. The value is left without its text.
    std::vector<std::uint8_t> serializedData() &&;
    // Throws ProtoParseError.
    static PasteboardToAppRequest parsedFrom(std::span<const std::uint8_t> bytes);
    void mergeFrom(std::span<const std::uint8_t> bytes);
    void toGenerated(::Request& message) const;
    static PasteboardToAppRequest fromGenerated(const ::Request& message);

    friend bool operator==(const PasteboardToAppRequest&, const PasteboardToAppRequest&) = default;
    std::size_t hashValue() const;
};

} // namespace vx

template <>
struct std::hash<vx::PasteboardToAppRequest> {
    std::size_t operator()(const vx::PasteboardToAppRequest& value) const { return value.hashValue(); }
};
template <>
struct std::hash<vx::PasteboardToAppRequest::Empty> {
    std::size_t operator()(const vx::PasteboardToAppRequest::Empty& value) const { return value.hashValue(); }
};
template <>
struct std::hash<vx::PasteboardToAppRequest::PasteboardItemRecognized> {
    std::size_t operator()(const vx::PasteboardToAppRequest::PasteboardItemRecognized& value) const {
        return value.hashValue();
    }
};
