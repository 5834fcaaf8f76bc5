#pragma once

#include <stdexcept>
#include <string>

/// An input or a setting the registration engine refuses (no voxel to
/// register, axes that do not form a permutation, a pyramid level too small).
/// The message is one sentence for the user.
class RegistrationError : public std::runtime_error
{
public:
    explicit RegistrationError(const std::string& message) : std::runtime_error(message) {}
};

/// Raised by a RegistrationObserver inside a cost evaluation when the user
/// cancelled; the engine catches it and ends the run as cancelled.
class RegistrationCancelled : public std::exception
{
public:
    const char* what() const noexcept override { return "RegistrationAbortException"; }
};
