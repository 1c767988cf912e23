// Settings of the installation, read from LEMVARA_* environment variables in one place.
// Each call reads the environment afresh.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lemvara::settings {

int port();                 // LEMVARA_PORT: first port tried (default 8001)
std::string shell();        // LEMVARA_SHELL: browser shell program ("" when unset)
std::string devlogDir();    // LEMVARA_DEVLOG_DIR: developer log folder ("" when unset)
std::string storageRoot();  // LEMVARA_STORAGE: hosted storage root (default "/storage/lemvara")
std::string modelServer();  // LEMVARA_MODEL_SERVER: address of the UDPipe model server ("")
// LEMVARA_MODEL_KEEP_MINUTES: how long a loaded tagging model that no ticket uses stays in
// memory for later tickets (default 30; 0 keeps a model only while tickets use it).
std::size_t modelKeepMinutes();

// Bounds of one search of the result table; a value that is not a positive whole number
// gives the default.
// LEMVARA_SEARCH_MAX_HITS: the most hits one search keeps (default 10000).
std::size_t searchMaxHits();
// LEMVARA_SEARCH_MAX_HIT_UNITS: the most matched units (tokens and whole segments) of one
// hit (default 100); longer hits are not looked for.
std::size_t searchMaxHitUnits();
// LEMVARA_STATS_MAX_UNITS: the most units of analysis one statistics request counts in one
// document (default 200000); the units of one hit are bounded as a search's are.
std::size_t statsMaxUnits();
// LEMVARA_REQUEST_TIMEOUT_SECONDS: the longest the desktop server waits for a client to send
// a whole request, head and body (default 30); a slower or silent connection is closed.
std::size_t requestTimeoutSeconds();

// Size limits of a shared server; a value that is not a positive whole number gives the
// default.
// LEMVARA_MAX_REQUEST_BYTES: the largest request body either entry accepts (default 256 MiB).
std::size_t maxRequestBytes();
// LEMVARA_MAX_UPLOAD_BYTES: the largest archive "storeProject" and "storeTextArchive"
// accept, counted in decoded bytes (default 128 MiB).
std::size_t maxUploadBytes();
// LEMVARA_ARCHIVE_MAX_BYTES: the most bytes the entries of one archive may unpack to,
// together (default 1 GiB).
std::size_t archiveMaxBytes();
// LEMVARA_ARCHIVE_MAX_ENTRIES: the most entries one archive may hold (default 50000).
std::size_t archiveMaxEntries();

// LEMVARA_MASTER_PASSWORD: the hosted mode's master password (default "quimb"; an
// installation sets its own).
std::string masterPassword();
// True when `given` equals the master password (constant-time compare).
bool isMasterPassword(std::string_view given);
// LEMVARA_MASTER_PASSWORD_HASH: the master password as a crypto_pwhash_str hash (as
// `lemvara-cgi --hash-password` prints it), so that a deployment's configuration never
// holds it in the clear; empty when not set. When set, the master password is checked
// against it and LEMVARA_MASTER_PASSWORD is not used.
std::string masterPasswordHash();

// LEMVARA_SESSION_IDLE_MINUTES: how long a hosted login session lasts without a request
// (default 120).
std::size_t sessionIdleMinutes();
// LEMVARA_MAX_TICKETS_PER_USER: the most tickets of one hosted user that run at once
// (default 4).
std::size_t maxTicketsPerUser();

}  // namespace lemvara::settings
