// The name of our nftables table: one rule, applied where the configuration is read and again
// wherever the table is written, so that a name accepted once works for sharing.
#pragma once

#include <string>
#include <string_view>

namespace qm::lnx {

// Why `name` cannot be our table, as the end of a sentence ("must be ..."), or "" when it can:
// a letter, then up to 31 letters, digits or underscores (nft takes longer names since Linux
// 4.14; 32 is what older kernels allowed), not a word of nft's language (nft reads it as that
// word and refuses the script), and not the name of a table another program keeps (iptables'
// and ebtables' tables, firewalld, Docker, libvirt, ...): a start removes a table of our name,
// and it must never be theirs.
std::string NftTableNameProblem(std::string_view name);

}  // namespace qm::lnx
