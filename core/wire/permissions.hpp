// The permission bits of a server, in one table: the server checks them, the
// role editor offers them. A member holds a permission when it holds
// Administrator or every bit asked for; a server's owner holds all of them.
// Header-only and without dependencies, so both sides can build on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vel::wire {

enum class Permission : std::uint8_t {
  Administrator,
  ManageServer,
  ManageChannels,
  ManageRoles,
  CreateInvites,
  KickMembers,
  SendMessages,
  ManageMessages,
  BanMembers,
  TimeoutMembers,
  ViewAuditLog,
  ManageBots,
};

struct PermissionInfo {
  Permission permission;
  std::uint64_t bit;
  std::string_view label;        // as the role editor shows it
  std::string_view description;  // what it lets a member do
};

// In bit order; the bits are part of the protocol and never change.
inline constexpr std::array<PermissionInfo, 12> kPermissions{{
    {Permission::Administrator, 1, "Administrator", "Every permission, and can't be limited"},
    {Permission::ManageServer, 2, "Manage server", "Change the server's name and icon"},
    {Permission::ManageChannels, 4, "Manage channels",
     "Create, edit and delete channels and dividers"},
    {Permission::ManageRoles, 8, "Manage roles", "Create roles and give them to people"},
    {Permission::CreateInvites, 16, "Create invites", "Invite people to the server"},
    {Permission::KickMembers, 32, "Kick members", "Remove people from the server"},
    {Permission::SendMessages, 64, "Send messages", "Post in channels"},
    {Permission::ManageMessages, 128, "Manage messages",
     "Delete other people's messages, pin messages, skip slow mode"},
    {Permission::BanMembers, 256, "Ban members", "Remove people and stop them coming back"},
    {Permission::TimeoutMembers, 512, "Time out members", "Stop people posting for a while"},
    {Permission::ViewAuditLog, 1024, "View audit log", "See who changed what on the server"},
    {Permission::ManageBots, 2048, "Manage bots and webhooks", "Add and remove bots and webhooks"},
}};

constexpr std::uint64_t permission_bit(Permission p) {
  return kPermissions[static_cast<std::size_t>(p)].bit;
}

// Every bit of the table.
inline constexpr std::uint64_t kAllPermissions = [] {
  std::uint64_t all = 0;
  for (const PermissionInfo& p : kPermissions)
    all |= p.bit;
  return all;
}();

// The table is indexed by Permission, and each entry is the next single bit.
static_assert([] {
  for (std::size_t i = 0; i < kPermissions.size(); ++i) {
    if (static_cast<std::size_t>(kPermissions[i].permission) != i ||
        kPermissions[i].bit != (std::uint64_t{1} << i))
      return false;
  }
  return true;
}());

}  // namespace vel::wire
