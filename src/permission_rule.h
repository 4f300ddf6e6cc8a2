// The main window's permission rule: requests the framework cannot classify are granted to
// https pages on the maker's domain; everything else keeps the web engine's default handling.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/window.h"

namespace shell {

// True for an absolute https URL whose host, in its ASCII lower-case form, is the maker's
// domain or ends with "." and the domain.
bool is_trusted_origin(std::string_view page_address);

using AddressReader = std::function<framework::Result<std::string>()>;

// The rule itself: only an Unclassified request reads the page address, through `read_address`.
framework::PermissionAnswer decide_trusted_origin_permission(framework::PermissionClass type,
                                                             const AddressReader& read_address);

// The permission-request handler of the main window.
framework::PermissionAnswer grant_trusted_origin_permission(framework::WebviewWindow& window,
                                                            framework::PermissionClass type);

}  // namespace shell
