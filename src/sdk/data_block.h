#pragma once

// A data block: text values that a plug-in keeps on the drawing header under a
// four-character tag, numbered by node and index. The block is a plain value:
// IDocumentService loads it from the drawing and writes it back.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace VWSdk {

using FourCharTag = uint32_t;

// 'RBks' -> 0x52426B73: the four characters as big-endian bytes.
constexpr FourCharTag MakeFourCharTag(char a, char b, char c, char d) {
    return (static_cast<FourCharTag>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<FourCharTag>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<FourCharTag>(static_cast<unsigned char>(c)) << 8) |
           static_cast<FourCharTag>(static_cast<unsigned char>(d));
}

class DataBlock {
public:
    using Slot = std::pair<int32_t, int32_t>;  // (node, index)

    // The text at (node, index), or nothing when that slot holds no value.
    std::optional<std::string> GetText(int32_t node, int32_t index) const {
        auto it = values_.find(Slot{node, index});
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void SetText(int32_t node, int32_t index, std::string text) { values_[Slot{node, index}] = std::move(text); }
    void Clear() { values_.clear(); }
    bool Empty() const { return values_.empty(); }
    const std::map<Slot, std::string>& Values() const { return values_; }

    friend bool operator==(const DataBlock&, const DataBlock&) = default;

private:
    std::map<Slot, std::string> values_;
};

}  // namespace VWSdk
