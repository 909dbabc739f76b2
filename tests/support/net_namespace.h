#pragma once
// Runs part of a test inside a network namespace of its own, holding only a loopback interface that
// is up and carries multicast: sockets, ports and multicast groups there touch nothing of the
// machine's network. The part runs in a forked child (unshare affects the caller alone, and only a
// single-threaded process may enter a new user namespace), so it reports back by text.
#include <functional>
#include <string>

namespace qn::test {

// `body` returns "" on success or what went wrong; so does in_private_network, adding the reason
// when the namespace could not be made or the child died.
std::string in_private_network(const std::function<std::string()>& body);

}  // namespace qn::test
