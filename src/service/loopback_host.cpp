#include "service/loopback_host.h"

#include <array>
#include <cstdint>
#include <optional>

#include "state/text_codes.h"

namespace RGSync {

namespace {

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

// One number of an IPv4 address in the classic numbers-and-dots notation:
// decimal, octal with a leading 0, or hexadecimal with a leading 0x.
std::optional<uint64_t> ParseIpv4Number(std::string_view text) {
    uint64_t base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 12) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || static_cast<uint64_t>(digit) >= base) {
            return std::nullopt;
        }
        value = value * base + static_cast<uint64_t>(digit);
    }
    return value;
}

// An IPv4 address as the system's resolvers read it: one to four numbers
// separated by dots, the last filling the bytes that remain ("127.1",
// "0x7f.0.0.1" and "2130706433" all name 127.0.0.1).
std::optional<uint32_t> ParseIpv4(std::string_view text) {
    uint64_t parts[4] = {};
    size_t count = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const size_t end = dot == std::string_view::npos ? text.size() : dot;
        if (count == 4) {
            return std::nullopt;
        }
        const auto number = ParseIpv4Number(text.substr(start, end - start));
        if (!number) {
            return std::nullopt;
        }
        parts[count++] = *number;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    uint64_t address = 0;
    for (size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF) {
            return std::nullopt;
        }
        address |= parts[i] << (24 - 8 * i);
    }
    const uint64_t last_limit = (uint64_t{1} << (8 * (5 - count))) - 1;
    if (parts[count - 1] > last_limit) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(address | parts[count - 1]);
}

// Exactly four decimal numbers 0-255 separated by dots, as in the IPv4 tail
// of an IPv6 address.
std::optional<uint32_t> ParseDottedQuad(std::string_view text) {
    uint32_t address = 0;
    size_t pos = 0;
    for (size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        uint32_t value = 0;
        size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3) {
            value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || value > 255) {
            return std::nullopt;
        }
        address = (address << 8) | value;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return address;
}

// An IPv6 address in text form (RFC 4291 2.2: groups of up to four hex
// digits, at most one "::", an optional dotted IPv4 tail) as eight groups.
std::optional<std::array<uint16_t, 8>> ParseIpv6(std::string_view text) {
    std::array<uint16_t, 8> groups{};
    size_t count = 0;
    std::optional<size_t> gap;  // the group index where "::" stands
    size_t pos = 0;
    if (text.starts_with("::")) {
        gap = 0;
        pos = 2;
    }
    while (pos < text.size()) {
        // A dotted IPv4 tail fills the last two groups.
        if (text.find('.', pos) != std::string_view::npos && text.find(':', pos) == std::string_view::npos) {
            const auto quad = ParseDottedQuad(text.substr(pos));
            if (!quad || count > 6) {
                return std::nullopt;
            }
            groups[count++] = static_cast<uint16_t>(*quad >> 16);
            groups[count++] = static_cast<uint16_t>(*quad & 0xFFFF);
            pos = text.size();
            break;
        }
        uint32_t value = 0;
        size_t digits = 0;
        while (pos < text.size() && HexDigitValue(text[pos]) >= 0) {
            value = value * 16 + static_cast<uint32_t>(HexDigitValue(text[pos]));
            ++pos;
            if (++digits > 4) {
                return std::nullopt;
            }
        }
        if (digits == 0 || count >= 8) {
            return std::nullopt;
        }
        groups[count++] = static_cast<uint16_t>(value);
        if (pos == text.size()) {
            break;
        }
        if (text[pos] != ':') {
            return std::nullopt;
        }
        ++pos;
        if (pos < text.size() && text[pos] == ':') {
            if (gap) {
                return std::nullopt;  // a second "::"
            }
            gap = count;
            ++pos;
        } else if (pos == text.size()) {
            return std::nullopt;  // a single trailing colon
        }
    }
    if (gap) {
        if (count >= 8) {
            return std::nullopt;  // "::" must stand for at least one group
        }
        // Move the groups after the gap to the end; zeros fill the gap.
        const size_t tail = count - *gap;
        for (size_t i = 0; i < tail; ++i) {
            groups[7 - i] = groups[count - 1 - i];
            groups[count - 1 - i] = 0;
        }
    } else if (count != 8) {
        return std::nullopt;
    }
    return groups;
}

bool IsIpv6Loopback(std::string_view text) {
    const auto groups = ParseIpv6(text);
    if (!groups) {
        return false;
    }
    bool leading_zero = true;
    for (size_t i = 0; i < 5; ++i) {
        leading_zero = leading_zero && (*groups)[i] == 0;
    }
    if (!leading_zero) {
        return false;
    }
    // ::1
    if ((*groups)[5] == 0 && (*groups)[6] == 0 && (*groups)[7] == 1) {
        return true;
    }
    // ::ffff:127.x.y.z, the IPv4 loopback network mapped into IPv6.
    return (*groups)[5] == 0xFFFF && ((*groups)[6] >> 8) == 127;
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        std::string_view address = host.substr(1, host.size() - 2);
        address = address.substr(0, address.find('%'));  // a zone index names an interface, not a host
        return IsIpv6Loopback(address);
    }
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    if (EqualsIgnoringAsciiCase(host, "localhost")) {
        return true;
    }
    const auto address = ParseIpv4(host);
    return address && (*address >> 24) == 127;
}

}  // namespace RGSync
