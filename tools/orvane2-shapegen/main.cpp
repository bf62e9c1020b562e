// Writes the saturation curve table (see ShapeTable.cpp for how each curve is built):
//   orvane2-shapegen [output file]   (default: standard output)
#include "tools/orvane2-shapegen/ShapeTable.h"

#include <exception>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    try {
        const std::string text = ov25::shapegen::shapeTableSource();
        if (argc < 2) {
            std::cout << text;
            return 0;
        }
        std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        if (!file) {
            std::cerr << "Could not write the curve table to " << argv[1] << ".\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
