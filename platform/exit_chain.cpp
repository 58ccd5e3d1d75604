#include "platform/exit_chain.h"

namespace zk {

void ExitChain::run() {
    while (!handlers_.empty()) {
        auto h = std::move(handlers_.back());
        handlers_.pop_back();
        try {
            h();
        } catch (...) {
            // The next handler still runs; the first fault decides the code.
        }
    }
}

} // namespace zk
