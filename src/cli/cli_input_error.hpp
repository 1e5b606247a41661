#pragma once
#include "domain/errors.hpp"

namespace ledrino::cli {

// A mistyped command-line argument. The message is the finished French sentence;
// the dispatcher prints it after "Erreur : " and exits with status 2.
class CliInputError : public domain::ValueError {
public:
    using domain::ValueError::ValueError;
};

}  // namespace ledrino::cli
