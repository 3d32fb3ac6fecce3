#pragma once
// How the analysis calls Boost.Math: a bad argument or an overflow is reported through errno and
// a NaN or an infinity, never by an exception, which the layers above do not catch.

#include <boost/math/policies/policy.hpp>

namespace kestrel::analysis {

using NoThrow = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::errno_on_error>,
    boost::math::policies::overflow_error<boost::math::policies::errno_on_error>,
    boost::math::policies::evaluation_error<boost::math::policies::errno_on_error>>;

}  // namespace kestrel::analysis
