// WebKit's permission request types, mapped to the framework's permission classes.
#include "gtk/state.h"

namespace framework::detail {

PermissionClass classify_permission_request(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Screen capture has no class of its own.
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return PermissionClass::Unclassified;
    }
    if (webkit_user_media_permission_is_for_video_device(media)) return PermissionClass::Camera;
    if (webkit_user_media_permission_is_for_audio_device(media)) {
      return PermissionClass::Microphone;
    }
    return PermissionClass::Unclassified;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionClass::Geolocation;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionClass::Notifications;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionClass::ClipboardRead;
  // Pointer lock, device enumeration, media key systems, storage access and anything newer.
  return PermissionClass::Unclassified;
}

}  // namespace framework::detail
