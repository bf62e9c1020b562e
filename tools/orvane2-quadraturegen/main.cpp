// Writes the frequency shifter's quadrature table (see QuadratureTable.cpp for the
// design):
//   orvane2-quadraturegen [output file]   (default: standard output)
#include "tools/orvane2-quadraturegen/QuadratureTable.h"

#include <exception>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    try {
        const std::string text = ov25::quadraturegen::quadratureTableSource();
        if (argc < 2) {
            std::cout << text;
            return 0;
        }
        std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        if (!file) {
            std::cerr << "Could not write the quadrature table to " << argv[1] << ".\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
