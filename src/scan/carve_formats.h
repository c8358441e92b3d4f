// The carvers of each known format. Each is called once its signature
// matched at the window's first sector and returns the file found there, or
// nullopt when the file's own structure does not satisfy its rule.
#pragma once

#include <optional>

#include "scan/carve_reads.h"

namespace velmora {

std::optional<Carved> CarvePdf(CarveWindow& window);
std::optional<Carved> CarveMpeg(CarveWindow& window);
std::optional<Carved> CarveAvi(CarveWindow& window);
std::optional<Carved> CarveMp4(CarveWindow& window);
std::optional<Carved> CarveZip(CarveWindow& window);
std::optional<Carved> CarveRar(CarveWindow& window);
std::optional<Carved> CarveCompoundDocument(CarveWindow& window);
std::optional<Carved> CarveJpeg(CarveWindow& window);
std::optional<Carved> CarveMp3(CarveWindow& window);
std::optional<Carved> CarvePng(CarveWindow& window);
std::optional<Carved> CarveGif(CarveWindow& window);
std::optional<Carved> CarveBmp(CarveWindow& window);
std::optional<Carved> CarveTiff(CarveWindow& window);
std::optional<Carved> CarveSevenZip(CarveWindow& window);
std::optional<Carved> CarveGzip(CarveWindow& window);
std::optional<Carved> CarveRar5(CarveWindow& window);
std::optional<Carved> CarveWav(CarveWindow& window);
std::optional<Carved> CarveOgg(CarveWindow& window);
std::optional<Carved> CarveFlac(CarveWindow& window);

}  // namespace velmora
