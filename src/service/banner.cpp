// service::bannerText: the banner the service prints to standard output at start-up.
#include "service/banner.h"

namespace service {

std::string_view bannerText() {
  // The degree sign is two bytes in UTF-8 but one column on the screen: the widest
  // line of the art is 56 columns.
  static constexpr std::string_view banner = R"art(
       _°        ____        _
      (_)       / ___|  ___ | |__  __  __ _ _ __   ___
   _  / \  _    \___ \ / _ \| |\ \/ / / _' | '_ \ / _ \
  (_)/   \(_)    ___) |  __/| | \  / | (_| | | | | (_) |
     \ _ /      |____/ \___||_|  \/   \__/_|_| |_|\___/
      (_)

   Dieser Dienst leitet HTTP-Anfragen an Port 7501 an einen lokalen
   Wilken HRSProxy auf Port 7500 weiter. 
   Vermittelt Anfragen von Selvano zum Meldewesen- und Kartenserver der UVRA.

)art";
  return banner;
}

}  // namespace service
