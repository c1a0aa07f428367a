#include "service/http_transport.h"

#include "service/plugin_version.h"

namespace RGSync {

namespace {

bool IsContinuationByte(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// Decodes one UTF-8 sequence starting at text[i]; returns its length, or 0
// when it is not a valid, shortest-form encoding of a scalar value.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& code_point) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80U) {
        code_point = lead;
        return 1;
    }
    // The high bits of the lead byte give the length and the rest are payload: 0xC3 & 0xE0 is
    // 0xC0, so two bytes with payload 0x03. `minimum` is the smallest code point that needs that
    // length.
    if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
        value = lead & 0x1FU;
        minimum = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
        value = lead & 0x0FU;
        minimum = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
        value = lead & 0x07U;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // Refuses a cut-off sequence before the loop reads past the end. The subtraction cannot wrap,
    // because the caller passes i below text.size().
    if (text.size() - i < length) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        if (!IsContinuationByte(byte)) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6U) | (byte & 0x3FU);
    }
    // C0 80 decodes to 0, below the two-byte minimum of 0x80, and is refused as overlong.
    // `code_point` is written only on success.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    code_point = value;
    return length;
}

}  // namespace

std::string HttpUserAgent() {
    std::string agent = "Rigbinder-Sync/";
    agent += kPluginVersion;
    return agent;
}

bool IsSafeHeaderValue(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
    }
    return true;
}

HttpTransport PlatformHttpTransport() {
    // Captures nothing, so the returned transport carries no state from one exchange to the next.
    return [](std::string_view method, std::string_view url, std::string_view api_key, std::string_view body,
              const HttpTimeouts& timeouts, const CancellationFlag& cancellation) {
        return SendHttpRequest(method, url, api_key, body, timeouts, cancellation);
    };
}

std::u16string Utf8ToWide(std::string_view text) {
    std::u16string wide;
    // Enough for the whole result: one to three bytes become one unit, four bytes become two.
    wide.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t code_point = 0;
        const size_t length = DecodeUtf8(text, i, code_point);
        if (length == 0) {
            return {};
        }
        i += length;
        if (code_point >= 0x10000) {
            // U+1F600 has offset 0xF600, which gives the pair D83D DE00.
            const char32_t offset = code_point - 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (offset >> 10U)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FFU)));
        } else {
            wide.push_back(static_cast<char16_t>(code_point));
        }
    }
    return wide;
}

std::string WideToUtf8(std::u16string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code_point = text[i];
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            // The bounds test comes first, so a high surrogate at the very end is refused without
            // reading past it.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return {};
            }
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra ++i steps over the low
            // surrogate, which would otherwise be refused as unpaired on the next round.
            code_point = 0x10000 + ((code_point - 0xD800) << 10U) + (text[i + 1] - 0xDC00U);
            ++i;
        } else if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
            return {};
        }
        // The thresholds match the minimums in DecodeUtf8, so the output is in shortest form and
        // Utf8ToWide accepts it.
        if (code_point < 0x80) {
            utf8.push_back(static_cast<char>(code_point));
        } else if (code_point < 0x800) {
            utf8.push_back(static_cast<char>(0xC0U | (code_point >> 6U)));
            utf8.push_back(static_cast<char>(0x80U | (code_point & 0x3FU)));
        } else if (code_point < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0U | (code_point >> 12U)));
            utf8.push_back(static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU)));
            utf8.push_back(static_cast<char>(0x80U | (code_point & 0x3FU)));
        } else {
            utf8.push_back(static_cast<char>(0xF0U | (code_point >> 18U)));
            utf8.push_back(static_cast<char>(0x80U | ((code_point >> 12U) & 0x3FU)));
            utf8.push_back(static_cast<char>(0x80U | ((code_point >> 6U) & 0x3FU)));
            utf8.push_back(static_cast<char>(0x80U | (code_point & 0x3FU)));
        }
    }
    return utf8;
}

UserFacingSyncError MakeNetworkError(NetworkFailure failure) {
    // There is no default case, so compilers that check enum switches can report a new enumerator
    // left out here. Other leaves the switch and gets the general sentence below.
    switch (failure) {
        case NetworkFailure::TimedOut:
            return UserFacingSyncError("The connection timed out.");
        case NetworkFailure::NameNotResolved:
            return UserFacingSyncError("The server could not be found.");
        case NetworkFailure::Cancelled:
            return UserFacingSyncError(std::string(kRequestCanceledMessage));
        case NetworkFailure::CannotConnect:
            return UserFacingSyncError("Could not connect to the sync service.");
        case NetworkFailure::SecureFailure:
            return UserFacingSyncError("Could not establish a secure connection.");
        case NetworkFailure::ResponseTooLarge:
            return UserFacingSyncError(std::string(kResponseTooLargeMessage));
        case NetworkFailure::Other:
            break;
    }
    return UserFacingSyncError("Could not complete the network request.");
}

}  // namespace RGSync
