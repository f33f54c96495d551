// The AdLib music path: the FM song that is part of the program, played on
// the OPL2 chip by the HSC player, which drives itself from the BIOS tick.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qb {

// HSC-Tracker song data: 128 instruments of 12 bytes, a 51-byte order list
// ended by 0xFF, then the patterns (64 rows x 9 channels x 2 bytes each).
extern const uint8_t embeddedSong[];
extern const size_t embeddedSongSize;

// Plays the song from its first order, over and over, until StopSong; a song
// already playing is stopped first. The bytes are copied: the caller's may
// go. A song the player cannot take plays nothing.
void StartSong(const uint8_t* song, size_t size);
// The chip falls silent; nothing when no song plays.
void StopSong();
bool SongPlaying();

}  // namespace qb
