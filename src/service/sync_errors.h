#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace RGSync {

// A failure whose text is a sentence ready to be shown to the user.
class UserFacingSyncError : public std::runtime_error {
public:
    explicit UserFacingSyncError(const std::string& message) : std::runtime_error(message) {}
};

// A service answer with an HTTP error status: the user sentence of the
// operation, and the status itself for callers that must tell a permanent
// rejection from a transient one.
class ServiceStatusError : public UserFacingSyncError {
public:
    ServiceStatusError(const std::string& message, uint32_t status)
        : UserFacingSyncError(message), status_(status) {}
    uint32_t status() const noexcept { return status_; }

private:
    uint32_t status_;
};

// The client operation that failed, for the choice of the user sentence.
enum class SyncOperation : int32_t {
    StartSession = 0,
    CloseSession = 1,
    FieldCatalog = 2,
    SendChanges = 3,
    SaveChanges = 4,
    CheckApply = 5,
    DownloadApply = 6,
    ConfirmApply = 7,
};

// The user sentence for an HTTP error status of an operation.
std::string MessageForServiceStatus(SyncOperation operation, uint32_t status);

}  // namespace RGSync
