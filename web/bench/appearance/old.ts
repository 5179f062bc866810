import "./baseline.css";
import "./page";
