#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A box 2 units wide centred at (x, y, 0), of material "red", "green" or "blue".
struct ModelBox {
  const char* name;
  const char* material;
  double x, y;
};

// Boxes as OBJ objects under the file's root node, with their MTL, written to a folder of their
// own removed at exit. The OBJ's path; empty when no folder could be made.
inline std::string WriteBoxesModel(const std::string& name, const std::vector<ModelBox>& boxes) {
  char folder[] = "/tmp/krostream-model-XXXXXX";
  if (!mkdtemp(folder)) return std::string();
  static std::vector<std::string> made;
  if (made.empty()) {
    std::atexit([] {
      for (const std::string& directory : made) std::filesystem::remove_all(directory);
    });
  }
  const std::string directory = made.emplace_back(folder);
  std::ofstream(directory + "/" + name + ".mtl") << "newmtl red\nKd 1 0 0\n"
                                                    "newmtl green\nKd 0 1 0\n"
                                                    "newmtl blue\nKd 0 0 1\n";
  std::ofstream obj(directory + "/" + name + ".obj");
  obj << "mtllib " << name << ".mtl\n";
  int first = 1;
  for (const ModelBox& box : boxes) {
    obj << "o " << box.name << "\nusemtl " << box.material << "\n";
    for (int corner = 0; corner < 8; ++corner) {
      obj << "v " << box.x + ((corner & 1) ? 1 : -1) << " " << box.y + ((corner & 2) ? 1 : -1)
          << " " << ((corner & 4) ? 1 : -1) << "\n";
    }
    // Counter-clockwise seen from outside; corners numbered by their x, y, z bits.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& face : faces) {
      obj << "f";
      for (const int corner : face) obj << " " << first + corner;
      obj << "\n";
    }
    first += 8;
  }
  return directory + "/" + name + ".obj";
}

// A model the service tests know by heart: two boxes 2 units wide, "BoxA" red centred at
// (-1.5, 0, 0) and "BoxB" green at (1.5, 0.5, 0), so that a picture upside down shows, written
// once per process.
inline const std::string& TwoBoxesModel() {
  static const std::string path =
      WriteBoxesModel("two-boxes", {{"BoxA", "red", -1.5, 0}, {"BoxB", "green", 1.5, 0.5}});
  return path;
}
