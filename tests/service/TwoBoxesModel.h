#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A model the service tests know by heart: two boxes 2 units wide, "BoxA" red centred at
// (-1.5, 0, 0) and "BoxB" green at (1.5, 0.5, 0), so that a picture upside down shows, written
// once per process as OBJ with its MTL.
inline const std::string& TwoBoxesModel() {
  static const std::string path = [] {
    char folder[] = "/tmp/krostream-model-XXXXXX";
    if (!mkdtemp(folder)) return std::string();
    static const std::string directory = folder;
    std::atexit([] { std::filesystem::remove_all(directory); });
    std::ofstream(directory + "/two-boxes.mtl") << "newmtl red\nKd 1 0 0\n"
                                                   "newmtl green\nKd 0 1 0\n";
    std::ofstream obj(directory + "/two-boxes.obj");
    obj << "mtllib two-boxes.mtl\n";
    const auto box = [&obj](const char* name, const char* material, double cx, double cy,
                            int first) {
      obj << "o " << name << "\nusemtl " << material << "\n";
      for (int corner = 0; corner < 8; ++corner) {
        obj << "v " << cx + ((corner & 1) ? 1 : -1) << " " << cy + ((corner & 2) ? 1 : -1) << " "
            << ((corner & 4) ? 1 : -1) << "\n";
      }
      // Counter-clockwise seen from outside; corners numbered by their x, y, z bits.
      const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                               {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
      for (const auto& face : faces) {
        obj << "f";
        for (const int corner : face) obj << " " << first + corner;
        obj << "\n";
      }
    };
    box("BoxA", "red", -1.5, 0, 1);
    box("BoxB", "green", 1.5, 0.5, 9);
    return directory + "/two-boxes.obj";
  }();
  return path;
}
