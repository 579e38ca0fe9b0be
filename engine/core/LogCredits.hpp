// The credits footer of the log page: the engine and the libraries this build is made with,
// with the versions found when the build was configured.
#pragma once

#include "text/String.hpp"

namespace qil {

// "\n<br>\n", one credit block per component, then "</body>\n</html>" (no final line break).
String LogCreditsFooter();

}  // namespace qil
