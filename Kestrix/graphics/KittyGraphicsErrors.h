/*
 * Fixed texts for the graphics protocol's error replies, each an errno-style code name, a colon
 * and a reason. Being inline constexpr string_views over literals, each has one definition across
 * every file that includes the header and points at storage that lasts for the whole program, so a
 * caller can return one or keep it without copying.
 */
#pragma once

#include <string_view>

namespace kestrix::kittyerror {

// The texts of the graphics protocol's error replies, sent after "G", the id and ";".
inline constexpr std::string_view unsupportedAction = "EINVAL: unsupported action";
// The media loader returns this for an empty or oversized direct payload, a failed inflation, a
// payload that cannot be built, an unusable shared-memory name, or a declared format or side out
// of range.
inline constexpr std::string_view badPayload = "EINVAL: bad payload";
// The work of loading, checking or cropping an image ran for the longest a hold may last.
inline constexpr std::string_view timedOut = "ETIMEDOUT: image took too long to load";
inline constexpr std::string_view idAndNumberExclusive = "EINVAL: i and I are mutually exclusive";
// Returned for any transmission letter other than d, f, t and s.
inline constexpr std::string_view unsupportedTransmission = "ENOTSUP: unsupported transmission";
// Given when a file name holds a zero byte, is not valid UTF-8, does not resolve, or resolves
// under /proc, /sys or /dev outside /dev/shm.
inline constexpr std::string_view badPath = "EINVAL: bad path";
inline constexpr std::string_view badTempPath = "EINVAL: bad temp path";
inline constexpr std::string_view localMediumNotAllowed = "EPERM: transmission medium not allowed";
inline constexpr std::string_view imageNotFound = "ENOENT: image not found";
inline constexpr std::string_view virtualPlacementWithParent =
    "EINVAL: virtual placement cannot refer to parent";
inline constexpr std::string_view parentNotFound = "ENOPARENT: parent placement not found";
inline constexpr std::string_view parentNotInCurrentBuffer =
    "ENOPARENT: parent placement not in current buffer";
inline constexpr std::string_view placementOutOfRange = "EINVAL: placement out of range";
inline constexpr std::string_view cannotCropPng = "ENOTSUP: cannot crop png";
inline constexpr std::string_view badCrop = "EINVAL: bad crop";
inline constexpr std::string_view unsupportedDelete = "EINVAL: unsupported delete";
inline constexpr std::string_view missingImageId = "EINVAL: missing image id";
inline constexpr std::string_view missingImageNumber = "EINVAL: missing image number";
inline constexpr std::string_view missingCellPosition = "EINVAL: missing cell position";
inline constexpr std::string_view missingColumn = "EINVAL: missing column";
inline constexpr std::string_view missingRow = "EINVAL: missing row";
inline constexpr std::string_view missingIdRange = "EINVAL: missing id range";

} // namespace kestrix::kittyerror
