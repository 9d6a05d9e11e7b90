#include "doorkit/open_file.h"

#include <stdexcept>

namespace harrow {

int OpenFile(Door& door, std::string_view name, std::string_view mode, float share,
             float recordLength) { throw std::logic_error("unbuilt: OpenFile"); }
void CloseFile(Door& door, int number) { throw std::logic_error("unbuilt: CloseFile"); }
void CloseAllFiles(Door& door) { throw std::logic_error("unbuilt: CloseAllFiles"); }
double FileLength(Door& door, int number) { throw std::logic_error("unbuilt: FileLength"); }
std::string ReadRecord(Door& door, int number, double recordNumber) { throw std::logic_error("unbuilt: ReadRecord"); }
void WriteRecord(Door& door, int number, double recordNumber, std::string_view bytes) { throw std::logic_error("unbuilt: WriteRecord"); }
int32_t AppendRecord(Door& door, int number, std::string_view bytes) { throw std::logic_error("unbuilt: AppendRecord"); }
void WriteText(Door& door, int number, std::string_view text) { throw std::logic_error("unbuilt: WriteText"); }
bool ReadTextLine(Door& door, int number, std::string& line) { throw std::logic_error("unbuilt: ReadTextLine"); }

}  // namespace harrow
