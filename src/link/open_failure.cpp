/*
 * Looks up which group owns a device node and whether the node's mode lets that group both read
 * and write, then turns the result into advice for the operator after a refused open.
 * DeviceGroupOf feeds PermissionHint. A failed stat gives no group, and that makes the hint fall
 * back to asking the administrator.
 */
#include "link/open_failure.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kb70 {

std::optional<DeviceGroup> DeviceGroupOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    DeviceGroup group;
    group.gid = info.st_gid;
    // Both group bits must be set; read alone or write alone counts as no access.
    group.may_read_and_write = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);

    const long suggested = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
    struct group entry {};
    struct group* found = nullptr;
    int error = 0;
    // getgrgid_r reports ERANGE when the buffer is too small, so the buffer doubles until the
    // entry fits or the buffer reaches 1 MiB (1024, 2048, ... 1048576).
    while ((error = getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // An unknown gid leaves name empty, which PermissionHint treats as a group that cannot help.
    if (error == 0 && found != nullptr && found->gr_name != nullptr) {
        group.name = found->gr_name;
    }
    return group;
}

std::string PermissionHint(const std::string& device_path, const std::optional<DeviceGroup>& group) {
    // Joining root's group, or a group the mode gives no access, would not help.
    if (group && group->gid != 0 && !group->name.empty() && group->may_read_and_write) {
        return device_path + " belongs to the group \"" + group->name + "\"; add your user to it:\n" +
               "  sudo usermod -aG " + group->name + " $USER\n" +
               "then log out and in again (a new group counts from the next login).";
    }
    return "Ask the administrator for read and write access to " + device_path + ".";
}

}  // namespace kb70
