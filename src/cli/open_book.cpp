#include "cli/open_book.hpp"

#include "service/ledrino_service.hpp"

namespace ledrino::cli {

int with_book(const std::function<int(service::LedrinoService&)>& work) {
    // On a failure the service's destructor closes the book quietly and the
    // error reaches the dispatcher; on success a failing close is reported.
    service::LedrinoService book;
    const int status = work(book);
    book.close();
    return status;
}

}  // namespace ledrino::cli
