#pragma once
// OpenFailure: why the serial port engine could not open a port, in the
// system's words and naming the port, for the operator ("/dev/ttyUSB0:
// Permission denied", "/dev/ttyUSB0 is in use by another program",
// "/tmp/x: not a serial port"). TSerialPort keeps one for its latest Open;
// TSerial and the connection hand it on. A plain value, read on the owner's
// thread.
//
// PermissionHint: what to do about a refused permission (EACCES, EPERM): join
// the group that owns the device and log in again, or, when that group could
// not help, ask the administrator.

#include <sys/types.h>

#include <cerrno>
#include <optional>
#include <string>

namespace kb70 {

struct OpenFailure {
    std::string device_path;  // the path Open tried; empty when no name was given
    int error_number = 0;     // errno of the step that failed; 0 when no system call failed
    std::string reason;       // the text for the operator; empty after an Open that succeeded

    bool Failed() const { return !reason.empty(); }
    bool PermissionDenied() const { return error_number == EACCES || error_number == EPERM; }
};

// The group that owns a device and what its mode lets that group do.
struct DeviceGroup {
    gid_t gid = 0;
    std::string name;  // empty when the system has no name for gid
    bool may_read_and_write = false;
};

// stat and getgrgid on `path`; nothing when it cannot be stat'ed.
std::optional<DeviceGroup> DeviceGroupOf(const std::string& path);

// The lines (separated by '\n', no final one) that tell the operator how to get
// access to `device_path`: with a named group other than root's that may read
// and write the device,
//   /dev/ttyUSB0 belongs to the group "dialout"; add your user to it:
//     sudo usermod -aG dialout $USER
//   then log out and in again (a new group counts from the next login).
// and otherwise a request to the administrator.
std::string PermissionHint(const std::string& device_path, const std::optional<DeviceGroup>& group);

}  // namespace kb70
