#pragma once
// The one hierarchy of failures. Every error carries the finished sentence
// shown to the user (French for everything a user can meet).
//
//   Error
//   ├── ValueError            a business refusal or bad input
//   │   ├── ConversionError   text that is not a number or a date
//   │   ├── InvalidLineError  an entry line that cannot exist
//   │   └── UnbalancedEntryError
//   └── PermissionError       a rights refusal (WriteLockedError lives in service/)
//
// Other folders derive their own kinds (cli::CliInputError, ...).
#include <stdexcept>
#include <string>

namespace ledrino::domain {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

class ValueError : public Error {
public:
    using Error::Error;
};

class ConversionError : public ValueError {
public:
    using ValueError::ValueError;
};

class InvalidLineError : public ValueError {
public:
    using ValueError::ValueError;
};

class UnbalancedEntryError : public ValueError {
public:
    using ValueError::ValueError;
};

class PermissionError : public Error {
public:
    using Error::Error;
};

}  // namespace ledrino::domain
