// The compiled part of Asio and Beast, built once for the whole project.
// Every target that includes their headers gets
// BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION
// through vel::asio, so that their headers only declare what is defined here.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
