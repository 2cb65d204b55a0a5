// The compiled part of Asio's OpenSSL streams (contexts, the TLS engine, host
// name verification), for the targets that link vel::asio_ssl.
#include <boost/asio/ssl/impl/src.hpp>
