/*
 * Builds the keys that file settings per document or per connection, by appending a hash to a
 * readable name. A configuration is first reduced to its binding, so both MakeBindingSettingKey
 * overloads give the same key.
 */
#include "state/setting_keys.h"

#include <string_view>

#include "state/connection_blob.h"
#include "state/identity_hash.h"

namespace RGSync {
namespace {

// Every loopback port shares one scope, so that a service found on another
// port after discovery keeps the same binding.
std::string EndpointScope(const std::string& base_url) {
    constexpr std::string_view kLoopbackPrefixes[] = {"http://127.0.0.1:", "http://localhost:"};
    // Both prefixes are 17 characters long, so a shorter URL cannot match.
    if (base_url.size() > 16) {
        for (const std::string_view prefix : kLoopbackPrefixes) {
            if (std::string_view(base_url).starts_with(prefix)) return "local";
        }
    }
    return base_url;
}

}  // namespace

std::string MakeDocumentSettingKey(const std::string& document_identity, const std::string& name) {
    return name + "__doc__" + HashIdentityText(document_identity);
}

bool SameIdentity(const std::string& a, const std::string& b) {
    // Identities differing only in A-Z case, such as "Plan" and "plan", hash alike and count as
    // one.
    return a == b || HashIdentityText(a) == HashIdentityText(b);
}

bool IsSameDrawing(const DocumentSyncConfig& a, const DocumentSyncConfig& b) {
    return SameIdentity(a.document_identity, b.document_identity) && a.document_guid == b.document_guid;
}

std::string BindingKeySuffix(const DocumentBinding& binding) {
    std::string scope;
    // The line feeds mark where parts end: "ab" then "c" gives other text than "a" then "bc".
    scope.append(binding.document_identity).append("\n");
    scope.append(EndpointScope(binding.base_url)).append("\n");
    scope.append(binding.show_id).append("\n");
    // The hash folds A-Z, so raw keys "Ab" and "ab" would collide; in hexadecimal they stay apart
    // as 4162 and 6162.
    scope.append(HexEncodeUpper(binding.api_key)).append("\n");
    scope.append(binding.document_guid);
    return "__binding__" + HashIdentityText(scope);
}

std::string MakeBindingSettingKey(const DocumentBinding& binding, const std::string& prefix) {
    return prefix + BindingKeySuffix(binding);
}

std::string MakeBindingSettingKey(const DocumentSyncConfig& config, const std::string& prefix) {
    return MakeBindingSettingKey(BindingOf(config), prefix);
}

DocumentBinding BindingOf(const DocumentSyncConfig& config) {
    return {config.document_identity, config.document_guid, config.base_url,
            config.show_id,           config.api_key,       config.enabled};
}


}  // namespace RGSync
